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
21
! magnitudes
6
6
6
6
6
6
6
6
6
6
6
6
6
6
6
6
6
6
6
6
6
! rjbstart rjbstop nrjb
10 20 2
! number of periods
1
! periods
0
