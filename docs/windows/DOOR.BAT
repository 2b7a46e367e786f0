@echo off
rem DOOR.BAT door node [arguments]: the door (a program or a
rem batch file) on node n with the alias and standard graphics,
rem the drop files put back when it returns.  Set once: the path
rem of QUELL.EXE, and where each node's QUELL.CFG is.
set QUELLEXE=C:\QUELL\QUELL.EXE
set QUELL=C:\BBS\NODE%2
if not exist "%QUELLEXE%" goto noquell
rem --check touches nothing; a setup it finds wrong runs no door.
"%QUELLEXE%" --check < NUL > NUL
if errorlevel 1 goto badsetup
"%QUELLEXE%" < NUL
if errorlevel 255 goto failed
rem CALL: a door that is a batch file comes back, to the undo.
call %1 %3 %4 %5 %6 %7 %8 %9
"%QUELLEXE%" /U < NUL > NUL
goto end
:noquell
echo DOOR.BAT: no %QUELLEXE%: set its path at the top.
goto end
:badsetup
echo DOOR.BAT: QUELL --check finds a problem: no door.
"%QUELLEXE%" --check < NUL
goto end
:failed
echo DOOR.BAT: QUELL.EXE could not start: no door.
:end
