qorv_test(crypto LIBS qorv_crypto)
