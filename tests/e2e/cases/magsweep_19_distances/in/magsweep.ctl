magsweep test
! title follows
Title line
! coefficient file
designed.txt
! stem
run1
! mechanism
S
! v30
760.0
! mstart dmag mstop
6 1 7
! number of distances
19
! distances
3.0
8.0
13.0
18.0
23.0
28.0
33.0
38.0
43.0
48.0
53.0
58.0
63.0
68.0
73.0
78.0
83.0
88.0
93.0
! number of periods
1
! periods
0.2
