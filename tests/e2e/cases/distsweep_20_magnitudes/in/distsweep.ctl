! distsweep test
Title
! coefficient file
designed.txt
! stem
run1
! mechanism
U
! v30
760
! number of magnitudes
20
! magnitudes
4.1
4.3
4.5
4.7
4.9
5.1
5.3
5.5
5.7
5.9
6.1
6.3
6.5
6.7
6.9
7.1
7.3
7.5
7.7
7.9
! rjbstart rjbstop nrjb
3 30 2
! number of periods
1
! periods
-1
