! distsweep test
Title
! coefficient file
designed.txt
! stem
run1
! mechanism
U
! v30
760
! number of magnitudes
2
! magnitudes
5
7
! rjbstart rjbstop nrjb
5 80 3
! number of periods
0
! periods

