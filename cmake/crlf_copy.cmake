# Copies a text file with CR LF line ends (a line that has one already
# keeps it).
#   cmake -DIN=FILE -DOUT=FILE -P crlf_copy.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
