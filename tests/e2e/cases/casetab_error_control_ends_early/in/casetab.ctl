! casetab test
! coefficient file
designed.txt
