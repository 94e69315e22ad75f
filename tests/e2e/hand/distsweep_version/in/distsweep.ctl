! distsweep demo: attenuation with distance for two magnitudes
Reverse events on a soft-soil site
! coefficient file
coeffs.txt
! result file stem
distsweep
! mechanism: U, S, N or R
R
! site velocity v30, m/s
270
! number of magnitudes
2
! magnitudes, one per line
5
7
! distances: first, last, number (geometric series), km
1 200 30
! number of periods
3
! periods, s (0 = PGA, -1 = PGV)
0 -1 0.2
