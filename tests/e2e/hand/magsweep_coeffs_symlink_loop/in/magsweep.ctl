magsweep test
! title follows
Title line
! coefficient file
loop.txt
! stem
run1
! mechanism
U
! v30
760
! mstart dmag mstop
5 1 6
! number of distances
1
! distances
10
! number of periods
1
! periods
0
