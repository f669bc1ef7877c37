# The web backend's key table and canvas image are plain C++: their unit tests run with the
# others.
target_sources(kelvotrane_tests PRIVATE ${CMAKE_SOURCE_DIR}/src/host/web/web_keys.cpp
  ${CMAKE_SOURCE_DIR}/src/host/web/canvas_image.cpp)

# The page in headless chromium. It builds the page with em++ first and skips itself (one
# line, exit 77) when em++, chromium or puppeteer-core cannot be had. Once is enough: not
# again in the sanitizer build. `make test` builds the page while the folders build; chromium's
# processes and the page's game take three of ctest's slots; the page keeps to the wall clock.
if(NOT KV_SANITIZE)
  add_test(NAME web_page_in_browser
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/web/run.sh $<TARGET_FILE:kelvotrane>
      ${CMAKE_CURRENT_BINARY_DIR}/web-test)
  set_tests_properties(web_page_in_browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200
    PROCESSORS 3 COST 60 LABELS realtime)
endif()

# The board in the browser: the real kelvotrane-board serving the page, with its own
# PostgreSQL cluster, in headless chromium. Once, in the g++ build: the server's code is the
# same in the others.
if(KV_BUILD_BOARD AND NOT KV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_test(NAME board_in_browser
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/web/run_board.sh $<TARGET_FILE:kelvotrane-board>
      $<TARGET_FILE:kelvotrane> ${CMAKE_CURRENT_BINARY_DIR}/board-web-test)
  set_tests_properties(board_in_browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900
    PROCESSORS 3 COST 60 LABELS realtime)
endif()
