! casetab test
Title of the run
! coefficient file
designed.txt
! output file
/dev/full
! per M Rjb V30 imech
0 6 10 760 -1
STOP
