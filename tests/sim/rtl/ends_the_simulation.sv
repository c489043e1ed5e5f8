// A block that ends the simulation when told to: the reference block, with a
// write to one of the words below its last doing what a block of one's own
// might do by mistake. The bus must say what it did and where, and go on.
//   0x7E0  $stop          0x7E4  $fatal        0x7E8  $finish
//   0x7EC  a combinational loop that never settles (Verilator gives up on it)
//   0x7F0  a loop in an always_comb that never ends (the evaluation never returns)
//   0x7F4  $fatal in a final block, when the bus goes
// Each starts off (not left to the random state before the reset).
module ends_the_simulation (
    input  logic        aclk,
    input  logic        aresetn,
    input  logic [10:0] s_axi_awaddr,
    input  logic        s_axi_awvalid,
    output logic        s_axi_awready,
    input  logic [31:0] s_axi_wdata,
    input  logic [ 3:0] s_axi_wstrb,
    input  logic        s_axi_wvalid,
    output logic        s_axi_wready,
    output logic [ 1:0] s_axi_bresp,
    output logic        s_axi_bvalid,
    input  logic        s_axi_bready,
    input  logic [10:0] s_axi_araddr,
    input  logic        s_axi_arvalid,
    output logic        s_axi_arready,
    output logic [31:0] s_axi_rdata,
    output logic [ 1:0] s_axi_rresp,
    output logic        s_axi_rvalid,
    input  logic        s_axi_rready,
    output logic [17:0] gpio1_level,
    output logic [17:0] gpio1_enable,
    output logic [17:0] gpio2_level,
    output logic [17:0] gpio2_enable
);
  tavro_gpio block (.*);
  logic loop_on = 0, spin_on = 0, fatal_at_end = 0;
  always_ff @(posedge aclk) begin
    if (!aresetn) begin
      loop_on <= 0;
      spin_on <= 0;
      fatal_at_end <= 0;
    end else if (s_axi_awvalid && s_axi_awready) begin
      case (s_axi_awaddr)
        11'h7E0: $stop;
        11'h7E4: $fatal(1, "told to");
        11'h7E8: $finish;
        11'h7EC: loop_on <= 1;
        11'h7F0: spin_on <= 1;
        11'h7F4: fatal_at_end <= 1;
        default: ;
      endcase
    end
  end
  /* verilator lint_off UNOPTFLAT */
  /* verilator lint_off ALWCOMBORDER */
  logic [7:0] looped;
  always_comb looped = loop_on ? looped + 8'd1 : 8'd0;
  /* verilator lint_on ALWCOMBORDER */
  /* verilator lint_on UNOPTFLAT */
  int unsigned spun;
  always_comb begin
    spun = 0;
    while (spin_on && spun != 1) spun = spun + 2;
  end
  final if (fatal_at_end) $fatal(1, "told to, at the end");
endmodule
