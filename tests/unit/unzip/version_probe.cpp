// A tiny program for the version record tests: one build links a record,
// the other none.
int main() { return 0; }
