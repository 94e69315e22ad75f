! distsweep test
Title
! coefficient file
designed.txt
! stem
run1
! mechanism
s
! v30
760
! number of magnitudes
2
! magnitudes
5
7
! rjbstart rjbstop nrjb
35 200 1
! number of periods
1
! periods
0
