qorv_test(shell LIBS qorv_shell)
