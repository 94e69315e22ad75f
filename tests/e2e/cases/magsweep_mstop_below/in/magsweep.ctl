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
6 0.5 5
! number of distances
1
! distances
20
! number of periods
1
! periods
0
