magsweep test
! title follows
Title line
! coefficient file
designed.txt
! stem
run1
! mechanism
X
! v30
760
! mstart dmag mstop
5 1 6
! number of distances
1
! distances
10
! number of periods
2
! periods
0 1
