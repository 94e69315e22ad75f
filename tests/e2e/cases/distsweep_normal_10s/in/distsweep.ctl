! distsweep test
Title
! coefficient file
designed.txt
! stem
run1
! mechanism
n
! v30
760
! number of magnitudes
2
! magnitudes
5
7
! rjbstart rjbstop nrjb
10 20 2
! number of periods
2
! periods
10 5
