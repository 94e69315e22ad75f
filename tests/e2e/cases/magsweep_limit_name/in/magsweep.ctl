magsweep test
! title follows
Title line
! coefficient file
designed.txt
! stem
ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss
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
2
! periods
0 0.2
