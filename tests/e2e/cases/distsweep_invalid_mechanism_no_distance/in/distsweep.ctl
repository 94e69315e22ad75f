! distsweep test
Title
! coefficient file
designed.txt
! stem
run1
! mechanism
X
! v30
760
! number of magnitudes
2
! magnitudes
5
7
! rjbstart rjbstop nrjb
1 100 0
! number of periods
2
! periods
0 1
