@ECHO OFF
REM DOOR.BAT door node [arguments] for DOS: the door (a program
REM or a batch file) on node n with the alias and standard
REM graphics, the drop files put back when it returns.  Set once:
REM the path of QUELL.EXE, and where each node's QUELL.CFG is.
SET QUELLEXE=C:\QUELL\QUELL.EXE
SET QUELL=C:\BBS\NODE%2
IF NOT EXIST %QUELLEXE% GOTO NOQUELL
REM --check touches nothing; a setup it finds wrong runs no door.
REM Its 2 is a warning: the door runs, but a door may still see the
REM real name or RIP. 2 is tested first: IF ERRORLEVEL 1 takes 2 too.
%QUELLEXE% --check < NUL > NUL
IF ERRORLEVEL 2 IF NOT ERRORLEVEL 3 GOTO WARNED
IF ERRORLEVEL 1 GOTO BADSETUP
:APPLY
%QUELLEXE% < NUL
IF ERRORLEVEL 255 GOTO FAILED
REM CALL: a door that is a batch file comes back, to the undo.
CALL %1 %3 %4 %5 %6 %7 %8 %9
%QUELLEXE% /U < NUL > NUL
GOTO END
:WARNED
ECHO DOOR.BAT: QUELL --check warns: the door runs, but may see
ECHO the real name or RIP where these lines say.
%QUELLEXE% --check < NUL
GOTO APPLY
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
