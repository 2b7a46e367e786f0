@echo off
rem DOOR.BAT n: the door on node n, alias and standard graphics
set QUELL=C:\BBS\NODE%1
QUELL.EXE < NUL
C:\DOORS\TW2002\TW2002.EXE C:\BBS\NODE%1\DOOR.SYS
QUELL.EXE /U < NUL > NUL
