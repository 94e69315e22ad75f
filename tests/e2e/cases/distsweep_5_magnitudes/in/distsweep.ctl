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
5
! magnitudes
5
5.5
6
6.5
7.25
! rjbstart rjbstop nrjb
2 50 4
! number of periods
1
! periods
0.2
