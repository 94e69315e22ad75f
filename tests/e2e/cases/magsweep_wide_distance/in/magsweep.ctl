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
6 1 6
! number of distances
3
! distances
999.9
1000.0
0.0
! number of periods
1
! periods
0
