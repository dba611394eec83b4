qorv_test(cosem LIBS qorv_cosem)
