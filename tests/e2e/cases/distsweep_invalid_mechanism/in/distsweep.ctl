! distsweep test
Title
! coefficient file
designed.txt
! stem
run1
! mechanism
N x
! v30
760
! number of magnitudes
1
! magnitudes
6
! rjbstart rjbstop nrjb
10 20 2
! number of periods
2
! periods
10 0
