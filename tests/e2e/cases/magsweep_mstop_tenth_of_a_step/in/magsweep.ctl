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
0 1 0.9
! number of distances
1
! distances
20
! number of periods
1
! periods
0
