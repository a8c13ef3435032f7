// Loads exactly the libraries of the program and ends: what any start costs before main().
int main() {
  return 0;
}
