magsweep test
! title follows
Title line
! coefficient file
designed.txt
! stem
run1
! mechanism
U
! v30
760.0
! mstart dmag mstop
5.0 0.5 8.0
! number of distances
3
! distances
10.0
30.0
100.0
! number of periods
4
! periods
0.0 0.2 1.0 -1.0
