// The Windows reference: a statically linked C++ program that ends at once.
int main() {
  return 0;
}
