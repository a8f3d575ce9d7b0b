// An empty C++ program, linked as tkcfg is: what loading the C++ runtime
// alone costs a start, for the bench to set beside tkcfg's own figures.
int main() { return 0; }
