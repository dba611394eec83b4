qorv_test(session LIBS qorv_session)
