*> The checks every test program shares: a status against EXPECTED, a
*> record that differs from WANT, and the pass/fail line at the end.
CHECK-STATUS.
    IF FS NOT = EXPECTED
        DISPLAY "FAIL " FUNCTION TRIM(STEP) ": status " FS ", expected " EXPECTED
        ADD 1 TO FAILURES
    END-IF.

RECORD-FAILED.
    DISPLAY "FAIL " FUNCTION TRIM(STEP) ": record differs from the expected one"
    ADD 1 TO FAILURES.

FINISH.
    IF FAILURES = 0
        DISPLAY "PASS " FUNCTION MODULE-ID
    ELSE
        DISPLAY "FAIL " FUNCTION MODULE-ID ": " FAILURES " checks failed"
        MOVE 1 TO RETURN-CODE
    END-IF
    STOP RUN.
