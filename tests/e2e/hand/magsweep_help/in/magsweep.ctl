magsweep demo: peak acceleration, two spectral periods and peak velocity against magnitude
! title
Strike-slip events on a firm-soil site
! coefficient file
coeffs.txt
! result file stem
magsweep
! mechanism: U, S, N or R
S
! site velocity v30, m/s
400.0
! magnitudes: first, step, last
5.0 0.5 8.0
! number of distances
3
! distances rjb, km, one per line
10.0
30.0
100.0
! number of periods
4
! periods, s (0 = PGA, -1 = PGV)
0.0 0.2 1.0 -1.0
