# End-to-end tests against qorv-meter-sim (in process through qorv_simcore, and as a child process).
if(TARGET qorv_simcore)
  qorv_test(e2e LIBS qorv_simcore qorv_session qorv_cosem qorv_crypto qorv_protocols qorv_storage)
  if(TARGET test_e2e)
    target_compile_definitions(test_e2e PRIVATE QORV_SIM_PATH="$<TARGET_FILE:qorv-meter-sim>"
                                                QORV_CLI_PATH="$<TARGET_FILE:qorv-cli>"
                                                QORV_SIM_SOURCE_DIR="${PROJECT_SOURCE_DIR}/sim")
    add_dependencies(test_e2e qorv-meter-sim qorv-cli)
    # The installed Firebird root: the shared-server test runs a server from a root of its own linked to it.
    target_compile_definitions(test_e2e PRIVATE QORV_FIREBIRD_ROOT_FOR_TESTS="${FIREBIRD_ROOT_DIR}")
  endif()
endif()
