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
1 200 30
! number of periods
3
! periods
0 -1 0.2
