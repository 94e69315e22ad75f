! casetab demo: a dozen scenarios across the range of the model
Demo scenarios on the illustrative coefficients
! coefficient file
coeffs.txt
! output file
casetab.out
! per(s; 0 = PGA, -1 = PGV)   M     Rjb(km)   V30(m/s)  imech (-1 U, 0 S, 1 N, 2 R)
0.0    5.0    10.0   760.0  -1
0.0    7.0     0.0   270.0   0
0.0    7.5    50.0   180.0   2
0.0    6.0   200.0   760.0   1
-1.0   6.5    20.0   360.0   0
-1.0   8.0     5.0   250.0   2
0.01   6.0    15.0  1100.0  -1
0.2    6.5    10.0   270.0   0
0.2    4.5    30.0   560.0   1
1.0    7.0    30.0   760.0   2
3.0    7.5   100.0   300.0  -1
10.0   8.0    60.0   400.0   0
STOP
