qorv_test(storage LIBS qorv_storage)
