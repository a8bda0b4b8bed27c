// The program the tests' precompiled header is made with; it has the
// compile flags of every test program and does nothing.
int main() { return 0; }
