qorv_test(config LIBS qorv_config)
