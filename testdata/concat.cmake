# cmake -DA=<file> -DB=<file> -DOUT=<file> -P concat.cmake: OUT = A then B.
file(READ ${A} _a)
file(READ ${B} _b)
file(WRITE ${OUT} "${_a}\n${_b}")
