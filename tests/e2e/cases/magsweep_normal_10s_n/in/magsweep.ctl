magsweep test
! title follows
Title line
! coefficient file
designed.txt
! stem
run1
! mechanism
n
! v30
760.0
! mstart dmag mstop
7 1 7
! number of distances
1
! distances
50
! number of periods
2
! periods
10 1
