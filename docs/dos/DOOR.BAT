@ECHO OFF
REM DOOR.BAT door node [arguments] for DOS: the door (a program
REM or a batch file) on node n with the alias and standard
REM graphics, the drop files put back when it returns.  Set once:
REM the path of QUELL.EXE, and where each node's QUELL.CFG is.
SET QUELLEXE=C:\QUELL\QUELL.EXE
SET QUELL=C:\BBS\NODE%2
IF NOT EXIST %QUELLEXE% GOTO NOQUELL
REM --check touches nothing; a setup it finds wrong runs no door.
%QUELLEXE% --check < NUL > NUL
IF ERRORLEVEL 1 GOTO BADSETUP
%QUELLEXE% < NUL
IF ERRORLEVEL 255 GOTO FAILED
REM CALL: a door that is a batch file comes back, to the undo.
CALL %1 %3 %4 %5 %6 %7 %8 %9
%QUELLEXE% /U < NUL > NUL
GOTO END
:NOQUELL
ECHO DOOR.BAT: no %QUELLEXE%: set its path at the top.
GOTO END
:BADSETUP
ECHO DOOR.BAT: QUELL --check finds a problem: no door.
%QUELLEXE% --check < NUL
GOTO END
:FAILED
ECHO DOOR.BAT: QUELL.EXE could not start: no door.
:END
