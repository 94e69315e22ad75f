! casetab test
Title of the run
! coefficient file
designed.txt
! output file
r.out
! per M Rjb V30 imech
0 6 10 760 -1
STOP
