qorv_test(description LIBS qorv_description)
# Test data of the description tests, and the check that the embedded description is what its generator
# makes from the tables in tools/description.
if(TARGET test_description)
  target_compile_definitions(test_description PRIVATE QORV_DESCRIPTION_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/description/data"
    QORV_DESCRIPTION_TABLES="${PROJECT_SOURCE_DIR}/tools/description/given")
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    add_test(NAME description_content_generated
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/description/check.py)
    set_tests_properties(description_content_generated PROPERTIES LABELS description)
  endif()
endif()
