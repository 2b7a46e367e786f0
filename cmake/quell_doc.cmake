# cmake -DGROFF=... -DPAGE=man/quell.1 -DOUT=QUELL.DOC -P quell_doc.cmake
# The manual page as plain text: groff's ASCII device without bold,
# underline or hyphenation, overstrikes taken out, CR LF line ends.
execute_process(
  COMMAND ${GROFF} -man -Tascii -rLL=78n -rIN=5n -rHY=0 -P-c -P-b -P-u ${PAGE}
  OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR errors)
  message(FATAL_ERROR "groff failed (${status}): ${errors}")
endif()
# A character struck over another (groff's bullet, "+" then "o") keeps the last.
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
