! distsweep test
Title
! coefficient file
designed.txt
! stem
run1
! mechanism
R
! v30
400
! number of magnitudes
2
! magnitudes
5
7
! rjbstart rjbstop nrjb
1 100 3
! number of periods
1
! periods
1
