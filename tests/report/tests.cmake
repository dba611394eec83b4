qorv_test(report LIBS qorv_report)
