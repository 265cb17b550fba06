# Puts the browser test in TO with puppeteer-core as the lock file pins it;
# no browser is downloaded (puppeteer-core fetches none, and install scripts
# are not run): the test drives Debian's chromium.
#   cmake -DNPM=exe -DFROM=dir -DTO=dir -P install_driver.cmake
file(MAKE_DIRECTORY ${TO})
file(COPY ${FROM}/package.json ${FROM}/package-lock.json ${FROM}/page_test.mjs DESTINATION ${TO})
execute_process(COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund WORKING_DIRECTORY ${TO} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "npm ci could not install puppeteer-core in ${TO}")
endif()
