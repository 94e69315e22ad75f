! distsweep test
Title
! coefficient file
missing.txt
! stem
run1
! mechanism
U
! v30
760
! number of magnitudes
1
! magnitudes
6
! rjbstart rjbstop nrjb
10 20 2
! number of periods
1
! periods
0
