qorv_test(meterdata LIBS qorv_meterdata)
