qorv_test(description LIBS qorv_description)
