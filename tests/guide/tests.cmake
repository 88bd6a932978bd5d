# The user's guide (docs/guide/) stays true: every fenced Zol example of each page runs, and what it shows
# beside it (results, printed lines, errors) is what the program answers. One test per page.
file(GLOB guide_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/guide/*.md)
foreach(page ${guide_pages})
  get_filename_component(page_name ${page} NAME_WLE)
  add_test(NAME guide.${page_name}
           COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/guide/guide_test.py --zol $<TARGET_FILE:zol> ${page})
  set_tests_properties(guide.${page_name} PROPERTIES LABELS guide)
endforeach()
# The check itself can fail: a page with a wrong result, a wrong printed line, an error where none is shown
# and a result where an error comes is reported as four failures (and its one right example as none).
add_test(NAME guide.catches-wrong-answers
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/guide/guide_test.py --zol $<TARGET_FILE:zol>
                 ${CMAKE_SOURCE_DIR}/tests/guide/wrong-answers.md)
set_tests_properties(guide.catches-wrong-answers PROPERTIES LABELS guide
                     PASS_REGULAR_EXPRESSION "1 pages, 4 failures")
