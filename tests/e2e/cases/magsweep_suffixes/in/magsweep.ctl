magsweep test
! title follows
Title line
! coefficient file
designed.txt
! stem
run1
! mechanism
R
! v30
300
! mstart dmag mstop
6 1 6
! number of distances
1
! distances
10
! number of periods
7
! periods
0.01 5 10 -1 0.3 0.2 0.20
